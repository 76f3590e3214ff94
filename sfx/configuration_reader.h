// Finding the installer configuration in the stub's own image: the block
// that lvpack places right before the archive (sfx/installer_configuration.h).
// Called by the run sequence before anything else happens, so that the
// switches it names decide how the run looks.
#pragma once

#include "sfx/installer_configuration.h"

// Looks for the archive's signature as the archive reader does (the
// first one, within the same limit) and reads the configuration in front
// of it. Returns false when there is none: no signature found, the image
// cannot be opened, or no configuration mark before the signature; the
// run then goes on as without a configuration, and the archive reader
// meets any fault of the image later. A configuration that is present but
// damaged ends the run (ExitWithFailure). The texts of configuration
// point into a block that lives until the process ends.
bool ReadInstallerConfiguration(const char* imagePath, InstallerConfiguration& configuration);
