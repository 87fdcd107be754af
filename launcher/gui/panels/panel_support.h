// What the panels draw with: the model and its operations, the theme and shared widgets, the
// launcher pictures, the page layout flags and the file pickers.
#pragma once

#include "launcher/automation/automation.h"
#include "launcher/gui/frame_state.h"
#include "launcher/gui/pickers/pickers.h"
#include "launcher/gui/registry.h"
#include "launcher/gui/theme.h"
#include "launcher/gui/widgets.h"
#include "launcher/model/model.h"
#include "launcher/model/model_ops.h"
#include "launcher/platform/pickers.h"
#include "launcher/platform/pictures.h"
