#include "format/wordcount.h"
