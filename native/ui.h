#pragma once

// The desktop client's widget kit: every page and dialog builds its screens from these pieces.
#include "native/theme.h"
#include "native/ui_buttons.h"
#include "native/ui_card.h"
#include "native/ui_common.h"
#include "native/ui_dialog.h"
#include "native/ui_fields.h"
#include "native/ui_format.h"
#include "native/ui_open.h"
#include "native/ui_toast.h"
#include "native/ui_tree.h"
