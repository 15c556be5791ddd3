// Placeholder until the codec lands.
#include "dcl/dcl.h"
