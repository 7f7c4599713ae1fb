/* The tests' app.so: the four snapshot symbols of an ahead-of-time compiled application,
 * data only (no C library), each of a size of its own so that sizes mixed up show. */
#define SNAPSHOT(name, size) \
  __attribute__((visibility("default"))) const unsigned char name[size] = #name

SNAPSHOT(_kDartVmSnapshotData, 64);
SNAPSHOT(_kDartVmSnapshotInstructions, 96);
SNAPSHOT(_kDartIsolateSnapshotData, 128);
SNAPSHOT(_kDartIsolateSnapshotInstructions, 160);
