// Nothing here yet but the shared part of the platform layer.
#include "platform/disk.h"
