#include "host_reads.h"
