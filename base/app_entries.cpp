// The APP block's entries that the blocks call, kept on the ground floor so that no block stands
// on app/: the APP block installs them, the blocks call what is installed.
#include "block_entries.h"

app_entries_s app_entries;  // constant-initialised: empty until the APP block installs its entries

int qf_app_entries_install(const app_entries_s *table) { return entry_table_copy(app_entries, table); }
