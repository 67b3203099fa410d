// The photo decoder's one function: 1 success, 0 failure, other values its own.
#pragma once

#include "KestoIDCardAPI.h"

extern "C" int KESTO_CALL GetBmp(const char* wltPath, int interfaceKind);
