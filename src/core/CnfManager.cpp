#include "core/CnfManager.h"
