"""Stand-in for the application's core services (only what the cognition encryptor uses)."""
