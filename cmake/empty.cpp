// Placeholder translation unit for a library whose modules are not present yet.
