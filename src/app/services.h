#pragma once
// The framework's platform services as this program configures them, and the command handler.

#include "framework/application.h"
#include "media/media_files.h"

namespace tuvimo::app {

void register_services(framework::Builder& builder);
framework::CommandHandler command_handler();

// The media folder's feature (dropped files are recorded into it as they arrive).
media::MediaFiles& media_files();

}  // namespace tuvimo::app
