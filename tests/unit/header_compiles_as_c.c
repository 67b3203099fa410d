/* The public header must compile as C as well as C++; its asserts check the record layout. */
#include "KestoIDCardAPI.h"

int kesto_header_record_size_in_c(void) { return (int)sizeof(IdentityRecord); }
