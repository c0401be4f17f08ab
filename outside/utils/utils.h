// Everything of the Utils library in one include.
#pragma once

#include "outside/utils/crc.h"
#include "outside/utils/debug_log.h"
#include "outside/utils/dib.h"
#include "outside/utils/file_mapper.h"
#include "outside/utils/guid_utils.h"
#include "outside/utils/misc.h"
#include "outside/utils/power_of_2.h"
#include "outside/utils/registry.h"
#include "outside/utils/utils_math.h"
