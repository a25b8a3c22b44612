# The serial front end beside the camera, on two socat pty pairs.
source "$(dirname "${BASH_SOURCE[0]}")/../run-upgrade.sh"
