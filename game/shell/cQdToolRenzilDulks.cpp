/*
 * Defines the class record that names sTool as the parent.
 */
#include "game/shell/cQdToolRenzilDulks.h"

KX_IMPLEMENT_CLASS(cQdToolRenzilDulks, sTool)
