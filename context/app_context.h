#pragma once
// The application context: the one read-only record the framework builds the application from.

#include <expected>
#include <string>

#include "framework/app_config.h"

namespace tuvimo::context {

// Builds the context around the embedded assets. Every input is a constant, so a failure here
// is an internal fault; start-up treats it as fatal.
std::expected<framework::AppContext, std::string> build_app_context(const assets::AssetTable& assets);

// The built-in configuration alone (the policy still holds the hash placeholder filled from the
// assets by build_app_context).
framework::BuiltInConfig built_in_config();

// The update-signing public key: base64 of the minisign public key file (152 characters).
std::string update_public_key();

}  // namespace tuvimo::context
