// TranslationServer: locale settings; messages pass through unchanged while no
// catalogue is loaded.
#include "core/translation_server.h"

#include "core/io/resource_loader.h"
#include "core/project_settings.h"

TranslationServer *TranslationServer::singleton = nullptr;

void TranslationServer::set_locale(const String &p_locale) {
	locale = p_locale;
	// Resources chosen by locale follow it.
	ResourceLoader::reload_translation_remaps();
}

StringName TranslationServer::translate(const StringName &p_message) const {
	return p_message;
}

void TranslationServer::setup() {
	fallback = GLOBAL_DEF("locale/fallback", "en");
	String test = GLOBAL_DEF("locale/test", "");
	test = test.strip_edges();
	if (test != "") {
		set_locale(test);
	}
}

void TranslationServer::load_translations() {
}

TranslationServer::TranslationServer() {
	singleton = this;
}

TranslationServer::~TranslationServer() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
