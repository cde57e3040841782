/*
 * Gives the evaluation's shared record its storage, with default member values.
 */
#include "transit/state.h"

TransitStateRecord TransitState;
