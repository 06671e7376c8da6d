// fixture WGSL
@fragment fn main() {}
