// Mount library: turns a (node, folder) pair into a local folder path.
#pragma once

// Node empty or this computer's name: the folder comes back unchanged.
// Other nodes: looked up in the mount table of the registry file, key
// "SOFTWARE\Harvane\TLXMOUNT\<node>", one string value per exported folder
// prefix, e.g.  "\\projects\\"="/mnt/fileserver/projects/".
// On success writes the local path (at most 255 characters and a NUL) into the
// 256-byte `local_path` and returns 1; on failure returns 0 and, when
// `error_text` is not null, writes a one-line reason (at most 255 characters).
int TLXMOUNT_filesystem_mount(const char* node, const char* path, char* local_path, char* error_text);
// Undoes every mount of the process.
void TLXMOUNT_unmount_all();
