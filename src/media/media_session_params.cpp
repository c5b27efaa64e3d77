// Channel parameter conversion and change detection of a session.
#include "media/media_session.h"
