#include "game/pickups/PwrFceThrbCtrl.h"

// Nothing to define here: the marker's steps are the empty ones its header declares.
