/*
 * Closes the card by destroying the object that holds this component.
 */
#include "game/services/AdvertCard.h"

#include "platform/engine/Engine.h"

void AdvertCard::Close() { engine().destroy(&object()); }
