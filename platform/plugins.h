#pragma once

// The registration functions of the platform plug-ins, one per service.
#include "platform/deep_links.h"
#include "platform/file_selector.h"
#include "platform/geolocation.h"
#include "platform/local_auth.h"
#include "platform/printing.h"
#include "platform/secure_store.h"
#include "platform/share.h"
#include "platform/url_launcher.h"
#include "platform/web_view.h"
