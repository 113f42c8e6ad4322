#include "huella.h"
