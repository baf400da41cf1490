#include "search/findtext.h"
