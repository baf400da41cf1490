#include "format/textcase.h"
