// Signals: connection rules and their reports, emission order by target id,
// binds, every connection flag, handlers that change connections or free
// objects mid-emission, disconnection when either end dies, user signals.
#include "core/object.h"

#include "core/class_db.h"
#include "core/message_queue.h"
#include "tests/test_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Log shared by the handlers of all targets, in the order they ran. It outlives each test, so
// SetUp empties it.
std::vector<std::string> calls;

class SigSource : public Object {
	ZCLASS(SigSource, Object);

protected:
	static void _bind_methods() {
		ADD_SIGNAL(MethodInfo("fired"));
		ADD_SIGNAL(MethodInfo("valued", PropertyInfo(Variant::INT, "value")));
	}
};

// Its handlers log the tag and, in part, change connections or free objects while the emission
// that called them is still running. source and victim are borrowed pointers and must be set
// before a handler that uses them runs.
class SigTarget : public Object {
	ZCLASS(SigTarget, Object);

public:
	std::string tag;
	Array last_args;
	SigSource *source = nullptr;
	Object *victim = nullptr;

	void on_fired() { calls.push_back(tag); }
	// Accepts any number of arguments, so a test can see the emitted ones and the binds behind
	// them. They are copied because the pointers belong to the caller, and last_args holds the
	// latest call alone.
	Variant on_args(const Variant **p_args, int p_argcount, Variant::CallError &r_error) {
		r_error.error = Variant::CallError::CALL_OK;
		last_args.clear();
		for (int i = 0; i < p_argcount; i++) {
			last_args.push_back(*p_args[i]);
		}
		calls.push_back(tag);
		return Variant();
	}
	void needs_int(int p_value) {}
	void disconnect_self() {
		calls.push_back(tag + " disconnects");
		source->disconnect("fired", this, "disconnect_self");
	}
	void free_victim() {
		calls.push_back(tag + " frees");
		memdelete(victim);
	}
	void free_source() {
		calls.push_back(tag + " frees the source");
		// Runs inside the source's own emit_signal, so the source is asked to die while its
		// emission is still on the stack.
		memdelete(source);
	}
	void connect_late(Object *p_other) {
		calls.push_back(tag + " connects");
		source->connect("fired", p_other, "on_fired");
	}
	void emit_again() {
		calls.push_back(tag + " emits");
		// The entry is logged before the check. Calls 1 to 7 see a size below 8 and emit again;
		// the eighth sees 8 and stops, so the log ends with 8 entries.
		if (calls.size() < 8) {
			source->emit_signal("fired");
		}
	}

protected:
	// Connections name their method by string, so a handler has to be bound here before a signal
	// can reach it.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_fired"), &SigTarget::on_fired);
		ClassDB::bind_vararg_method(METHOD_FLAGS_DEFAULT, "on_args", &SigTarget::on_args);
		ClassDB::bind_method(D_METHOD("needs_int", "value"), &SigTarget::needs_int);
		ClassDB::bind_method(D_METHOD("disconnect_self"), &SigTarget::disconnect_self);
		ClassDB::bind_method(D_METHOD("free_victim"), &SigTarget::free_victim);
		ClassDB::bind_method(D_METHOD("free_source"), &SigTarget::free_source);
		ClassDB::bind_method(D_METHOD("emit_again"), &SigTarget::emit_again);
		ClassDB::bind_method(D_METHOD("connect_late", "other"), &SigTarget::connect_late);
	}
};

class SignalTest : public ::testing::Test {
protected:
	void SetUp() override {
		ClassDB::register_class<SigSource>();
		ClassDB::register_class<SigTarget>();
		calls.clear();
	}

	// The caller deletes the target. The order of creation matters in the tests below: slots run
	// by target id, and a target made earlier has the lower one.
	SigTarget *target(const std::string &p_tag, SigSource *p_source = nullptr) {
		SigTarget *t = memnew(SigTarget);
		t->tag = p_tag;
		t->source = p_source;
		return t;
	}
};

} // namespace

TEST_F(SignalTest, ConnectRulesAndTheirReports) {
	SigSource *source = memnew(SigSource);
	SigTarget *t = target("t");
	struct Case {
		const char *what;
		const char *signal;
		Object *to;
		uint32_t flags;
		Error result;
		const char *report;
	};
	// The rows run in order on the same pair of objects: the second one fails because the first
	// one has connected.
	const Case cases[] = {
		{ "first connection", "fired", t, 0, OK, nullptr },
		{ "same pair again", "fired", t, 0, ERR_INVALID_PARAMETER, "Condition ' s->slot_map.has(target) ' is true. returned: ERR_INVALID_PARAMETER" },
		{ "null target", "fired", nullptr, 0, ERR_INVALID_PARAMETER, "Parameter ' p_to_object ' is null." },
		{ "unknown signal", "nope", t, 0, ERR_INVALID_PARAMETER, "Condition ' !signal_is_valid ' is true. returned: ERR_INVALID_PARAMETER" },
		{ "inherited class signal", "script_changed", t, 0, OK, nullptr },
	};
	for (const Case &c : cases) {
		// Opened anew for each row, so the count covers the reports of that row alone.
		ErrorCapture errors;
		EXPECT_EQ(source->connect(c.signal, c.to, "on_fired", Vector<Variant>(), c.flags), c.result) << c.what;
		if (c.report) {
			ASSERT_EQ(errors.count(), 1u) << c.what;
			EXPECT_EQ(errors.message(), c.report) << c.what;
		} else {
			EXPECT_EQ(errors.count(), 0u) << c.what;
		}
	}
	EXPECT_TRUE(source->is_connected("fired", t, "on_fired"));
	EXPECT_FALSE(source->is_connected("valued", t, "on_fired")); // known signal, no record

	struct DisconnectCase {
		const char *what;
		const char *signal;
		Object *to;
		const char *report;
	};
	// The last two differ in what exists: "valued" has had no connection and so no record to look
	// in, while "fired" has a record that does not hold this target.
	const DisconnectCase bad_disconnects[] = {
		{ "null target", "fired", nullptr, "Parameter ' p_to_object ' is null." },
		{ "no record", "valued", t, "Condition ' !s ' is true." },
		{ "not connected", "fired", source, "Method/Function Failed." },
	};
	for (const DisconnectCase &c : bad_disconnects) {
		ErrorCapture errors;
		source->disconnect(c.signal, c.to, "on_fired");
		ASSERT_EQ(errors.count(), 1u) << c.what;
		EXPECT_EQ(errors.message(), c.report) << c.what;
	}
	memdelete(t);
	memdelete(source);
}

TEST_F(SignalTest, ReferenceCountedConnectionsCountConnects) {
	SigSource *source = memnew(SigSource);
	SigTarget *t = target("t");
	EXPECT_EQ(source->connect("fired", t, "on_fired", Vector<Variant>(), Object::CONNECT_REFERENCE_COUNTED), OK);
	// With this flag a repeated connect adds to the count and returns OK; without it the same pair
	// is refused with ERR_INVALID_PARAMETER.
	EXPECT_EQ(source->connect("fired", t, "on_fired", Vector<Variant>(), Object::CONNECT_REFERENCE_COUNTED), OK);
	source->disconnect("fired", t, "on_fired");
	EXPECT_TRUE(source->is_connected("fired", t, "on_fired"));
	source->disconnect("fired", t, "on_fired");
	EXPECT_TRUE(source->is_connected("fired", t, "on_fired"));
	source->disconnect("fired", t, "on_fired");
	EXPECT_FALSE(source->is_connected("fired", t, "on_fired"));

	// A plain connection goes at the first disconnect.
	source->connect("fired", t, "on_fired");
	source->disconnect("fired", t, "on_fired");
	EXPECT_FALSE(source->is_connected("fired", t, "on_fired"));
	memdelete(t);
	memdelete(source);
}

TEST_F(SignalTest, SlotsRunInTargetIdOrderWithBindsAppended) {
	SigSource *source = memnew(SigSource);
	SigTarget *older = target("older");
	SigTarget *newer = target("newer");
	Vector<Variant> binds;
	binds.push_back("b1");
	binds.push_back("b2");
	// Connected newest first: the order of ids decides, not the order of connection.
	source->connect("valued", newer, "on_args");
	source->connect("valued", older, "on_args", binds);
	// The binds belong to one connection and follow the emitted arguments: older receives 7, "b1",
	// "b2", while newer receives just the 7.
	EXPECT_EQ(source->emit_signal("valued", 7), OK);
	EXPECT_EQ(calls, (std::vector<std::string>{ "older", "newer" }));
	ASSERT_EQ(older->last_args.size(), 3);
	EXPECT_EQ(older->last_args[0], Variant(7));
	EXPECT_EQ(older->last_args[1], Variant("b1"));
	EXPECT_EQ(older->last_args[2], Variant("b2"));
	ASSERT_EQ(newer->last_args.size(), 1);

	// Many arguments and binds together still arrive whole.
	Vector<Variant> many;
	for (int i = 0; i < 20; i++) {
		many.push_back(i);
	}
	// The same target and method can be connected once, so the old connection has to go before it
	// can return with other binds.
	source->disconnect("valued", older, "on_args");
	source->connect("valued", older, "on_args", many);
	source->emit_signal("valued", 1, 2, 3);
	// 3 emitted arguments and 20 binds make 23, so the last index is 22 and holds the last bind,
	// 19.
	ASSERT_EQ(older->last_args.size(), 23);
	EXPECT_EQ(older->last_args[22], Variant(19));

	memdelete(older);
	memdelete(newer);
	memdelete(source);
}

TEST_F(SignalTest, EmissionResults) {
	SigSource *source = memnew(SigSource);
	SigTarget *t = target("t");
	EXPECT_EQ(source->emit_signal("fired"), ERR_UNAVAILABLE); // nothing ever connected

	source->connect("fired", t, "on_fired");
	source->set_block_signals(true);
	// Blocking has a result of its own, so a caller can tell it from a signal that nothing is
	// connected to.
	EXPECT_EQ(source->emit_signal("fired"), ERR_CANT_ACQUIRE_RESOURCE);
	EXPECT_TRUE(calls.empty());
	source->set_block_signals(false);

	// A failing slot is reported, the rest still run.
	SigTarget *later = target("later");
	source->connect("fired", t, "missing_method");
	source->connect("fired", later, "on_fired");
	ErrorCapture errors;
	// The emission returns the error of the failing slot although the other two ran; a result
	// other than OK does not mean that nobody was called.
	EXPECT_EQ(source->emit_signal("fired"), ERR_METHOD_NOT_FOUND);
	EXPECT_EQ(calls, (std::vector<std::string>{ "t", "later" }));
	ASSERT_EQ(errors.count(), 1u);
	EXPECT_EQ(errors.message(), "Error calling method from signal 'fired': 'SigTarget::missing_method': Method not found.");

	// The script form needs the name first, as a string.
	Variant::CallError ce;
	source->call("emit_signal", nullptr, 0, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_TOO_FEW_ARGUMENTS);
	// The position of the missing argument: the name, which comes first.
	EXPECT_EQ(ce.argument, 0);
	Variant not_a_name = 5;
	const Variant *args[1] = { &not_a_name };
	source->call("emit_signal", args, 1, ce);
	EXPECT_EQ(ce.error, Variant::CallError::CALL_INVALID_ARGUMENT);
	EXPECT_EQ(ce.argument, 0);
	// An integer is not converted into a name; the error says which argument was wrong and which
	// type it should have had.
	EXPECT_EQ(ce.expected, Variant::STRING);
	memdelete(later);
	memdelete(t);
	memdelete(source);
}

TEST_F(SignalTest, OneshotFiresOnce) {
	SigSource *source = memnew(SigSource);
	SigTarget *t = target("t");
	source->connect("fired", t, "on_fired", Vector<Variant>(), Object::CONNECT_ONESHOT);
	source->emit_signal("fired");
	EXPECT_FALSE(source->is_connected("fired", t, "on_fired"));
	source->emit_signal("fired");
	EXPECT_EQ(calls, std::vector<std::string>{ "t" });
	// A connection is recorded at both ends, so the target's list has to lose it as well when the
	// one shot is spent.
	List<Object::Connection> incoming;
	t->get_signals_connected_to_this(&incoming);
	EXPECT_TRUE(incoming.empty());
	memdelete(t);
	memdelete(source);
}

TEST_F(SignalTest, DeferredConnectionsWaitForTheFlush) {
	// Deferred slots are pushed into this queue, so it must exist before the emission and last
	// until the flush.
	MessageQueue queue(64);
	SigSource *source = memnew(SigSource);
	SigTarget *t = target("t");
	source->connect("valued", t, "on_args", Vector<Variant>(), Object::CONNECT_DEFERRED);
	source->emit_signal("valued", 3);
	EXPECT_TRUE(calls.empty());
	queue.flush();
	EXPECT_EQ(calls, std::vector<std::string>{ "t" });
	// The argument was kept with the queued call, since the emission that passed it had long
	// returned.
	EXPECT_EQ(t->last_args[0], Variant(3));

	// Deferred calls report their errors when they run.
	source->connect("valued", t, "missing_method", Vector<Variant>(), Object::CONNECT_DEFERRED);
	source->emit_signal("valued", 4);
	// Opened after the emission, so the report caught below comes from the flush.
	ErrorCapture errors;
	queue.flush();
	EXPECT_TRUE(errors.has("Error calling deferred method: 'SigTarget::missing_method': Method not found."));
	memdelete(t);
	memdelete(source);
}

TEST_F(SignalTest, HandlersMayChangeConnectionsDuringTheEmission) {
	SigSource *source = memnew(SigSource);
	SigTarget *quitter = target("quitter", source);
	SigTarget *stays = target("stays", source);
	source->connect("fired", quitter, "disconnect_self");
	source->connect("fired", stays, "on_fired");
	source->emit_signal("fired");
	// quitter has the lower id and runs first; removing its own connection does not make the
	// emission lose its place and skip stays.
	EXPECT_EQ(calls, (std::vector<std::string>{ "quitter disconnects", "stays" }));
	EXPECT_FALSE(source->is_connected("fired", quitter, "disconnect_self"));

	// A connection made during an emission first runs in the next one.
	calls.clear();
	SigTarget *joiner = target("joiner", source);
	SigTarget *late = target("late");
	// Taken out so the log shows joiner and the newcomer alone.
	source->disconnect("fired", stays, "on_fired");
	Vector<Variant> binds;
	// The bind becomes the handler's argument: the object that connect_late hooks up.
	binds.push_back(late);
	source->connect("fired", joiner, "connect_late", binds);
	source->emit_signal("fired");
	// late has a higher id than joiner, so by order alone it could still have had its turn. It
	// does not run because the emission works on the slots it found at the start.
	EXPECT_EQ(calls, std::vector<std::string>{ "joiner connects" });
	// Left connected, joiner would try to connect late a second time in the next emission, which
	// is refused with a report.
	source->disconnect("fired", joiner, "connect_late");
	calls.clear();
	source->emit_signal("fired");
	EXPECT_EQ(calls, std::vector<std::string>{ "late" });

	memdelete(late);
	memdelete(joiner);
	memdelete(stays);
	memdelete(quitter);
	memdelete(source);
}

TEST_F(SignalTest, ATargetFreedMidEmissionIsSkipped) {
	SigSource *source = memnew(SigSource);
	// Made before the victim, so its slot runs first and the victim is gone by the time its turn
	// comes.
	SigTarget *killer = target("killer");
	SigTarget *victim = target("victim");
	killer->victim = victim;
	source->connect("fired", killer, "free_victim");
	source->connect("fired", victim, "on_fired");
	source->emit_signal("fired");
	EXPECT_EQ(calls, std::vector<std::string>{ "killer frees" });
	List<Object::Connection> remaining;
	source->get_signal_connection_list("fired", &remaining);
	// What is left is the killer's own connection. The victim is not deleted below because the
	// handler has done it.
	EXPECT_EQ(remaining.size(), 1); // the victim's went with it
	memdelete(killer);
	memdelete(source);
}

TEST_F(SignalTest, AnEmitterFreedByItsOwnHandlerDiesAfterTheEmission) {
	SigSource *source = memnew(SigSource);
	// Noted now because the source pointer is dangling after the emission; looking up the id is
	// the way left to ask whether the object still exists.
	ObjectID source_id = source->get_instance_id();
	SigTarget *killer = target("killer", source);
	SigTarget *after = target("after");
	source->connect("fired", killer, "free_source", Vector<Variant>(), Object::CONNECT_ONESHOT);
	source->connect("fired", after, "on_fired");
	source->emit_signal("fired");
	// Every slot of the emission ran, then the source went.
	EXPECT_EQ(calls, (std::vector<std::string>{ "killer frees the source", "after" }));
	// The emission deleted the source at its end, so source must not be used or deleted from here
	// on.
	EXPECT_EQ(ObjectDB::get_instance(source_id), nullptr);
	List<Object::Connection> incoming;
	after->get_signals_connected_to_this(&incoming);
	EXPECT_TRUE(incoming.empty());
	memdelete(after);
	memdelete(killer);
}

TEST_F(SignalTest, NestedEmissionsSeeTheirOwnSnapshots) {
	SigSource *source = memnew(SigSource);
	SigTarget *echo = target("echo", source);
	source->connect("fired", echo, "emit_again");
	source->emit_signal("fired");
	// Each level re-emits until the guard in the handler stops it.
	EXPECT_EQ(calls.size(), 8u);
	memdelete(echo);
	memdelete(source);
}

TEST_F(SignalTest, AConnectionCycleIsCutOff) {
	SigSource *source = memnew(SigSource);
	Vector<Variant> binds;
	binds.push_back("fired");
	// The bind is the signal's name, so the slot calls emit_signal("fired") on the source itself,
	// without end. No handler of its own stops it, so the limit on nesting has to.
	source->connect("fired", source, "emit_signal", binds); // each emission emits again
	ErrorCapture errors;
	source->emit_signal("fired");
	ASSERT_EQ(errors.count(), 1u); // reported once, at the depth where it was cut
	EXPECT_EQ(errors.message(), "Signal emissions nested too deeply (a connection cycle?) at 'fired'");
	// Unwound cleanly: a later emission runs again.
	source->disconnect("fired", source, "emit_signal");
	SigTarget *t = target("t");
	source->connect("fired", t, "on_fired");
	// Shows that the depth was counted back down on the way out; otherwise this emission would be
	// cut off too.
	EXPECT_EQ(source->emit_signal("fired"), OK);
	EXPECT_EQ(calls, std::vector<std::string>{ "t" });
	memdelete(t);
	memdelete(source);
}

TEST_F(SignalTest, EitherEndDyingRemovesTheConnection) {
	SigSource *source = memnew(SigSource);
	SigTarget *t = target("t");
	source->connect("fired", t, "on_fired");
	source->connect("valued", t, "on_args");
	memdelete(t);
	List<Object::Connection> conns;
	// The source keeps no pointer to the dead target under either signal.
	source->get_all_signal_connections(&conns);
	EXPECT_TRUE(conns.empty());

	SigTarget *t2 = target("t2");
	SigSource *other = memnew(SigSource);
	source->connect("fired", t2, "on_fired");
	other->connect("fired", t2, "on_fired");
	memdelete(source);
	List<Object::Connection> incoming;
	t2->get_signals_connected_to_this(&incoming);
	// Only the dead source's connection was removed from the target's list; the one from other
	// stays and still delivers below.
	ASSERT_EQ(incoming.size(), 1);
	EXPECT_EQ(incoming.front()->get().source, other);
	other->emit_signal("fired");
	EXPECT_EQ(calls, std::vector<std::string>{ "t2" });
	memdelete(other);
	memdelete(t2);
}

TEST_F(SignalTest, UserSignals) {
	SigSource *source = memnew(SigSource);
	SigTarget *t = target("t");
	// Goes through the script form, which takes the signal's arguments as an array; the C++ form
	// further down takes a MethodInfo.
	source->call("add_user_signal", "custom", Array());
	EXPECT_TRUE(source->call("has_user_signal", "custom"));
	EXPECT_FALSE(source->call("has_user_signal", "fired")); // a class signal
	EXPECT_EQ(source->connect("custom", t, "on_fired"), OK);
	EXPECT_EQ(source->emit_signal("custom"), OK);
	EXPECT_EQ(calls, std::vector<std::string>{ "t" });

	struct Case {
		MethodInfo signal;
		const char *report;
	};
	// The last row relies on "custom" having been added above. A user signal may take neither an
	// empty name, nor that of a class signal, nor one already in use.
	const Case cases[] = {
		{ MethodInfo(""), "Condition ' p_signal.name == \"\" ' is true." },
		{ MethodInfo("fired"), "Condition ' ClassDB::has_signal(get_class_name(), p_signal.name) ' is true." },
		{ MethodInfo("custom"), "Condition ' signal_map.has(p_signal.name) ' is true." },
	};
	for (const Case &c : cases) {
		ErrorCapture errors;
		source->add_user_signal(c.signal);
		ASSERT_EQ(errors.count(), 1u);
		EXPECT_EQ(errors.message(), c.report);
	}

	// Class signals along the chain, then the user signals.
	Dictionary arg;
	arg["name"] = "amount";
	arg["type"] = Variant::INT;
	Array args;
	args.push_back(arg);
	source->call("add_user_signal", "paid", args);
	List<MethodInfo> signals;
	source->get_signal_list(&signals);
	std::vector<std::string> names;
	for (const MethodInfo &mi : signals) {
		names.push_back(mi.name.utf8().get_data());
	}
	// The object's own class comes before its base, which adds "script_changed"; user signals
	// close the list.
	EXPECT_EQ(names, (std::vector<std::string>{ "fired", "valued", "script_changed", "custom", "paid" }));
	ASSERT_EQ(signals.back()->get().arguments.size(), 1);
	EXPECT_EQ(signals.back()->get().arguments.front()->get().type, Variant::INT);
	memdelete(t);
	memdelete(source);
}

TEST_F(SignalTest, ConnectionsAsValues) {
	SigSource *source = memnew(SigSource);
	SigTarget *t = target("t");
	Vector<Variant> binds;
	binds.push_back(1);
	// The persist flag is what gets this connection counted on the next line.
	source->connect("fired", t, "on_fired", binds, Object::CONNECT_PERSIST);
	EXPECT_EQ(source->get_persistent_signal_connection_count(), 1);

	Array list = source->call("get_signal_connection_list", "fired");
	ASSERT_EQ(list.size(), 1);
	Dictionary d = list[0];
	const char *keys[] = { "source", "signal", "target", "method", "binds", "flags" };
	ASSERT_EQ(d.size(), 6);
	for (int i = 0; i < 6; i++) {
		// Checked by index, so the order of the keys is fixed as well as their names.
		EXPECT_EQ(String(d.get_key_at_index(i)), keys[i]);
	}
	// Builds the connection again from its dictionary; source, target, method, flags and the
	// number of binds must survive the round trip.
	Object::Connection back(d);
	EXPECT_EQ(back.source, source);
	EXPECT_EQ(back.target, t);
	EXPECT_EQ(back.method, StringName("on_fired"));
	EXPECT_EQ(back.flags, uint32_t(Object::CONNECT_PERSIST));
	EXPECT_EQ(back.binds.size(), 1);

	// The same connection seen from the receiving end, through the target's own list.
	Array incoming = t->call("get_incoming_connections");
	EXPECT_EQ(incoming.size(), 1);
	memdelete(t);
	memdelete(source);
}
