// Operating-system services of the platform layer.
//
// The programs were written against a desktop system's registry, environment,
// process, message-box and host-name services.  This header is the one place
// where those services are offered on Linux; every caller above the platform
// layer goes through it, never through the desktop names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Registry file
//
// A read-only text file in the ".reg" format:
//     [SOFTWARE\Harvane\TLX2D\CurrentVersion]
//     "PathName"="/opt/tlx/"
//     "Count"=dword:0000001a
// Its path comes from TLX_REGISTRY.  Key paths and value names compare without
// regard to case; keys may be given with or without the leading
// "HKEY_LOCAL_MACHINE\".  Sub-keys and values are enumerated in file order; a
// key named in a section makes its parents exist too.  Inside quotes "\\" is
// one backslash and "\"" a quote.  A bad line is skipped and listed by
// SYSREG_problems(); the rest of the file stays usable.  @="..." is the value
// with the empty name.  The file is read once, on first use; SYSREG_reload()
// reads it again (tests change TLX_REGISTRY between cases).
// ---------------------------------------------------------------------------

enum SYSREG_type { SYSREG_NONE = 0, SYSREG_STRING = 1, SYSREG_DWORD = 4 };

// true when the key exists.
bool SYSREG_key_exists(const std::string& key);
// true and the text when the value exists and is a string value.
bool SYSREG_get_string(const std::string& key, const std::string& name, std::string& value);
// true and the number when the value exists and is a dword value.
bool SYSREG_get_dword(const std::string& key, const std::string& name, uint32_t& value);
// Type of a value (SYSREG_NONE when key or value is missing).
SYSREG_type SYSREG_value_type(const std::string& key, const std::string& name);
// Names of the direct sub-keys of a key, in file order (empty when none or missing).
std::vector<std::string> SYSREG_subkeys(const std::string& key);
// Names of the values of a key, in file order.
std::vector<std::string> SYSREG_value_names(const std::string& key);
// Forget the parsed file; the next call reads TLX_REGISTRY again.
void SYSREG_reload();
// What could not be read, one line each: "FILE:LINE: reason" for a skipped
// line, or why the whole file is missing.  Empty when the file read cleanly.
std::vector<std::string> SYSREG_problems();

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

// The one path function: every file-system call of the programs passes its path
// through here.  Turns '\' into '/', and a leading "c:\tmp\" or "c:\temp\"
// (any case, either separator) into the system temporary folder (TMPDIR, else
// /tmp) followed by '/'; "c:\tmp" alone is the temporary folder itself.
std::string SYSPATH_native(const std::string& path);
// The system temporary folder, without a trailing '/'.
std::string SYSPATH_temp_folder();

// ---------------------------------------------------------------------------
// Environment
// ---------------------------------------------------------------------------

// true and the value when the variable is set (an empty value counts as set).
bool SYSENV_get(const std::string& name, std::string& value);
// The value, or "" when unset.
std::string SYSENV_value(const std::string& name);
// false when the name is refused (empty or containing '=').
bool SYSENV_set(const std::string& name, const std::string& value);
void SYSENV_unset(const std::string& name);

// ---------------------------------------------------------------------------
// Child processes
// ---------------------------------------------------------------------------

// Called between wait slices so that a user interface stays alive while a
// child runs.  The forms library installs its event dispatch here.
using SYSPROC_dispatch_hook = void (*)();
void SYSPROC_set_dispatch_hook(SYSPROC_dispatch_hook hook);
// Runs the dispatch hook once (nothing when none is installed): for other
// waits in slices, such as a lock another program holds.
void SYSPROC_dispatch();

// Starts argv[0] (looked up on PATH when it has no '/') with the argument
// vector as given, never through a shell, standard input from /dev/null.
// Waits in slices of slice_ms milliseconds, running the dispatch hook between
// slices.  Returns the exit status (0..255), 128+signal when the child was
// killed, or -1 when it could not be started (errno_out then holds the reason).
int SYSPROC_run(const std::vector<std::string>& argv, int slice_ms = 50, int* errno_out = nullptr);
// The same, calling `each_slice` after the dispatch hook between slices, so
// that a caller can watch the child's work (a tree copy's progress).
using SYSPROC_slice_routine = void (*)(void* data);
int SYSPROC_run_watched(const std::vector<std::string>& argv, int slice_ms, int* errno_out,
                        SYSPROC_slice_routine each_slice, void* data);

// ---------------------------------------------------------------------------
// Message boxes, beeps, wait cursor
// ---------------------------------------------------------------------------

enum SYSBOX_icon { SYSBOX_ERROR = 1, SYSBOX_WARNING = 2, SYSBOX_INFORMATION = 3, SYSBOX_QUESTION = 4 };
enum SYSBOX_buttons { SYSBOX_OK = 0, SYSBOX_YES_NO = 1, SYSBOX_OK_CANCEL = 2 };
enum SYSBOX_answer { SYSBOX_ANSWER_OK = 1, SYSBOX_ANSWER_CANCEL = 2, SYSBOX_ANSWER_YES = 6, SYSBOX_ANSWER_NO = 7 };

// A GUI implementation of the box (the forms library installs one when forms
// are up).  Without a hook the box is written to standard error as
// "caption: text" and answered with the default (OK, or Yes for a question).
using SYSBOX_hook = SYSBOX_answer (*)(const std::string& caption, const std::string& text, SYSBOX_icon icon,
                                      SYSBOX_buttons buttons);
void SYSBOX_set_hook(SYSBOX_hook hook);
SYSBOX_answer SYSBOX_show(const std::string& caption, const std::string& text, SYSBOX_icon icon,
                          SYSBOX_buttons buttons = SYSBOX_OK);
// The beep that goes with an icon: the terminal bell on a terminal, else nothing.
void SYSBOX_beep(SYSBOX_icon icon);

// Wait cursor: the forms library installs the GUI one; in console runs these do nothing.
using SYSCURSOR_hook = void (*)(bool busy);
void SYSCURSOR_set_hook(SYSCURSOR_hook hook);
void SYSCURSOR_set_busy(bool busy);

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------

// This computer's name (gethostname), "" when it cannot be read.
std::string SYSHOST_name();
