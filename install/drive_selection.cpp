#include "drive_selection.h"
