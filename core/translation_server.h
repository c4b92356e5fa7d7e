// TranslationServer: the locale and the loaded translations. Catalogues come
// with the translation layer; until one is loaded every message translates to itself.
#pragma once

#include "core/object.h"

class TranslationServer : public Object {
	ZCLASS(TranslationServer, Object);

	static TranslationServer *singleton;

	String locale = "en";
	String fallback;

public:
	static TranslationServer *get_singleton() { return singleton; }

	void set_locale(const String &p_locale);
	String get_locale() const { return locale; }
	String get_fallback_locale() const { return fallback; }

	StringName translate(const StringName &p_message) const;

	// Reads the locale settings of the project.
	void setup();
	void load_translations();

	TranslationServer();
	~TranslationServer() override;
};
