#pragma once
// The three rewards a rewarded video can earn, shared by the reward components and the game flow
// controller's reward buttons. Each one names what it could not do when a manager it needs is missing from
// the scene, and then grants nothing rather than part of the reward.

namespace rewards {

inline constexpr int freeCoinsAmount = 100;

// Adds 100 coins to the stored balance and writes the new balance into the main menu's coin text.
void grantFreeCoins();
// Doubles the run's coin count, adds the doubled count to the stored balance and writes it into the
// game-over coin text. The run's coins were credited once at game over, so the run adds three times its
// count in all.
void grantDoubleCoins();
// Clears the missions' completed-this-run flag and continues the run (the controller's Restart).
void grantRevive();

} // namespace rewards
