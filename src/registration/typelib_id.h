/*
 * The type library's identifier, written once: the IDL takes it as the library's uuid and
 * the registration exports look for it. Read by widl's preprocessor as well as by the C++
 * compiler, so nothing but a plain C macro here. A test build defines it beforehand to get
 * a type library whose identifier does not match the exports'.
 */
#ifndef KESTO_TYPELIB_UUID
#define KESTO_TYPELIB_UUID "8f7d39c3-c2bd-4b81-9d7a-bd0f5d286996"
#endif
