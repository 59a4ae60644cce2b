#ifndef LUMENO_TANDRO_H
#define LUMENO_TANDRO_H

/* libTandro: what Lumeno's installer and uninstaller need of Lumeno. Texts are UTF-8, or 32-bit wide characters in
   the _w forms. No function throws; a null text counts as empty. */

#include <stdbool.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Message queues between processes, the system's POSIX message queues named "/" followed by the queue's name: 1024
   messages of at most 1024 bytes each, first in first out (a caller that may not exceed the system's limits on such
   queues gets as many messages as they allow). A null name is the default queue
   "ipc_default_guid_{F01C9CDA-14FD-4800-899A-1AFE1E5C8EBF}". A name must be one plain file name.
   Call ipc_init before sending to a queue; create makes the queue when it does not exist yet. Sending never waits:
   a full queue, a longer message or a queue not initialised gives false. The queues are meant for one thread.
   A queue belongs to the user the caller acts for alone: run as root, that is the user named by PKEXEC_UID, SUDO_UID
   or else the login, and a queue root makes is handed to that user for reading only (mode 0400). A queue is opened
   only when that user or the caller owns it and no one else may send to it. A reader that runs as that user, without
   rights, may make the queue first, for itself alone (mode 0600), or open it for reading once the elevated writer
   has made it, and receives with mq_receive. */
bool ipc_init(const char *name, bool create);
void ipc_uninit(const char *name);
bool ipc_send_bin(const char *name, const char *data, int length);
/* Sends first, second and text, in that order, as one serialised record. */
bool ipc_send_progress(const char *name, int first, const char *text, int second);

/* Usage statistics. init starts sending, in order, the events that earlier runs left stored, and switches
   statistics on whatever was chosen before; call enable after it to apply the user's choice (it is also written to
   KSConfig.ini, which nothing reads). Switching off stops only new events. An accepted event is stored at once and
   sent in the background until the collector takes it; at most the newest 50 wait. Before init and after uninit
   events are dropped, as they are while Service.ini names no collector. Events carry a lasting id of this computer
   and, where the texts hold "{udid}" or "{osname}", that id and the system's name. */
void enable_ks_user_experience(bool enable);
void init_ks_analytics_tracking(void);
/* Stops sending, waiting for a send in progress; undelivered events stay stored. */
void uninit_ks_analytics_tracking(void);
void send_ks_google_analytics_tracking(const char *category, const char *action, const char *label);

/* Lets the signed-in users of the group "users" write in the "shared" folder of Lumeno's folder of the computer and
   in the folder given (when it exists), never through a symbolic link. What root keeps there for itself lies beside
   that folder, out of reach: a folder given that holds it is not opened. Never give it a folder of programs. */
void ks_program_directory_authorization(const char *folder);
void ks_program_directory_authorization_w(const wchar_t *folder);

/* Starts a program, detached, as the user who started the installer, never as root; the arguments text is split
   into words by blanks and double quotes, with no shell. */
void ks_non_elevate_privileges_run(const char *program, const char *arguments);
void ks_non_elevate_privileges_run_w(const wchar_t *program, const wchar_t *arguments);

#ifdef __cplusplus
}
#endif

#endif
