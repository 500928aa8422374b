namespace dornavik::shell::win32 {}
