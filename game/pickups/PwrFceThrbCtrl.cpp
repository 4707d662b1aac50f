#include "game/pickups/PwrFceThrbCtrl.h"
