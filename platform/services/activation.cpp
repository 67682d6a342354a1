/*
 * Registers the Activation component, whose methods are defined inline in its header.
 */
#include "platform/services/activation.h"

namespace tr {
TR_REGISTER(Activation)
}
