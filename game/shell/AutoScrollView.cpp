/*
 * Registers the component; its three reflected fields have no code here.
 */
#include "game/shell/AutoScrollView.h"

TR_REGISTER(AutoScrollView)
