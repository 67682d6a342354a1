/*
 * Registers Activation from inside the namespace tr.
 */
#include "platform/activation.h"

namespace tr {
TR_REGISTER(Activation)
}
