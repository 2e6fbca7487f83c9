#pragma once
// The bounded JSON parser and printers live in app/ so that every library can use them.
#include "app/json_text.h"
