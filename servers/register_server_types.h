// Server-level registration: the physics server factories and their settings,
// and the server singletons that scripts reach through Engine.
#pragma once

void register_server_types();
void unregister_server_types();
void register_server_singletons();
