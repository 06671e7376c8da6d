#pragma once
// A small layer of plain C functions over SDL's audio device calls: one
// playback device in 32-bit float stereo at the device's own rate. The
// native device drives it; it knows nothing of the engine.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Fills `frames` interleaved float stereo frames; called on SDL's audio thread.
typedef void (*caudio_callback)(void* user_data, float* output, uint32_t frames);

/// The device record: SDL's device id, the callback and its user data.
typedef struct caudio_device caudio_device;

/// Opens the default playback device, paused, at `sample_rate` Hz (0: the
/// device's own rate), allowing SDL to pick another rate. On success stores
/// the actual rate and the device name (when the pointers are given) and
/// answers the record; on failure writes SDL's error text (or "out of
/// memory") into `error` and answers null.
caudio_device* caudio_device_open(uint32_t sample_rate, caudio_callback callback, void* user_data,
                                  uint32_t* actual_rate, char* name, size_t name_capacity, char* error,
                                  size_t error_capacity);
/// SDL's audio callback for a record: hands the buffer to the stored callback.
void caudio_data_callback(void* device, uint8_t* stream, int length);
/// Unpauses the device; 0 on success, -1 otherwise.
int caudio_device_start(caudio_device* device);
/// Pauses the device; the callback has returned once this returns.
void caudio_device_stop(caudio_device* device);
/// Closes the device and frees the record; null does nothing.
void caudio_device_close(caudio_device* device);

#ifdef __cplusplus
}
#endif
