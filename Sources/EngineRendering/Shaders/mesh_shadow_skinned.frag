#version 450
// Depth passes write no colour.
void main() {}
