#pragma once

// The desktop client's widget kit: every page and dialog builds its screens from these pieces.
#include "native/kit/buttons.h"
#include "native/kit/card.h"
#include "native/kit/combo.h"
#include "native/kit/common.h"
#include "native/kit/desktop_notice.h"
#include "native/kit/dialog.h"
#include "native/kit/dialogs.h"
#include "native/kit/fields.h"
#include "native/kit/format.h"
#include "native/kit/open_path.h"
#include "native/kit/pill.h"
#include "native/kit/script.h"
#include "native/kit/switch.h"
#include "native/kit/table.h"
#include "native/kit/theme.h"
#include "native/kit/toast.h"
