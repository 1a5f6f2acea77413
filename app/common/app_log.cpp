/*
 * Defines the logging category that the header only declares.
 */
#include "app/common/app_log.h"

Q_LOGGING_CATEGORY(lcApp, "kestrune.app")
