#include "core/firebase/CurrentUser.h"
