// Ids of the resource strings that carry the trusted public keys, comma-separated, for the
// program and its resource script.
#pragma once

#define IDS_RELEASE_KEYS 101
#define IDS_LIST_KEYS 102
