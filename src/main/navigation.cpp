#include "navigation.h"
