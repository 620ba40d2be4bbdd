// The source GoogleTest's precompiled headers for the test programs are made with: a
// program without tests of its own.
