#pragma once

// The device library as the application sees it: free functions over plain values that never throw and answer
// with small codes.
//
// Results of the int functions: 0 success, 1 any other failure, 7 a required pointer or the handle is null,
// 9 the environment is incomplete, 10 the handle is no attached phone, 11 the connection failed or the computer
// is not trusted, 12 the phone is locked with its passcode. The value queries answer the lockdown query's code.

#include <cstdint>

/// Event 1: the phone was attached; 2: it was removed. Runs on the transport's thread.
using ios_device_notify_callback = void (*)(void *handle, int event);
/// (percent, event kind, BackupErrorCode, the error's full text or "", context), on the backup worker.
using ios_device_backup_callback = void (*)(double percent, int kind, int errorCode, const char *message,
                                            void *context);
/// (encrypted after the attempt, 0 success, 20 wrong password, 1 other failure, context), once per change.
using ios_device_encrypt_callback = void (*)(bool encrypted, int result, void *context);

bool ios_device_check_environment(const char *folder, int *missingMask);
int ios_device_load_apple_libraries(const char *folder);
/// Copies the component's name, at most 255 bytes and without terminator, into a cleared buffer of 256.
bool ios_device_component_display_name(int component, char *buffer);
bool ios_device_component_file_name(int component, char *buffer);
bool ios_device_subscribe(ios_device_notify_callback callback);
bool ios_device_unsubscribe();
bool ios_device_shutdown();

int ios_device_connect(void *handle);
/// 0 when the phone answers a question now. Holds none of the phone's locks: a connection or a read of the phone
/// meanwhile does not wait for it.
int ios_device_answers(void *handle);
int ios_device_get_state(void *handle, int *state);
/// Whether the person refused, on the phone, to trust this computer since the phone was plugged in.
int ios_device_trust_refused(void *handle, bool *refused);
/// Whether the last call of this thread that asked the phone failed because the computer's device service failed it.
int ios_device_daemon_failed(void *handle, bool *failed);
int ios_device_is_activated(void *handle, bool *activated);
/// A non-empty text comes in a new buffer that `ios_device_free_value` frees; otherwise null.
int ios_device_copy_value(void *handle, const char *domain, const char *key, char **value);
void ios_device_free_value(char **value);
int ios_device_get_int_value(void *handle, const char *domain, const char *key, int64_t *value);
int ios_device_backup_start(void *handle, const char *folder, const char *root, int forceFull, void *context,
                            ios_device_backup_callback callback);
int ios_device_backup_set_encryption(void *handle, int enable, const char *password, void *context,
                                     ios_device_encrypt_callback callback);
int ios_device_backup_will_encrypt(void *handle, bool *encrypts);
int ios_device_backup_interrupt(void *handle);
int ios_device_backup_is_running(void *handle, bool *running);
