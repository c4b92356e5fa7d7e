// Registration of the ENet module: the multiplayer peer, after ENet is initialised.
#pragma once

void register_enet_types();
void unregister_enet_types();
