#include "edit/timestamp.h"
